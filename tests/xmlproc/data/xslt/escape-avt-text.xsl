<?xml version="1.0"?>
<!-- One attribute value of 64 texts of 256 KiB: 16 MiB in one text, and 1 GiB where the texts are as long as a variable may take. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- A text of 2^n characters, as one value. -->
  <xsl:variable name="s">
    <xsl:call-template name="grow">
      <xsl:with-param name="n" select="18"/>
      <xsl:with-param name="s" select="'x'"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:template name="grow">
    <xsl:param name="n"/>
    <xsl:param name="s"/>
    <xsl:choose>
      <xsl:when test="$n &gt; 0">
        <xsl:call-template name="grow">
          <xsl:with-param name="n" select="$n - 1"/>
          <xsl:with-param name="s" select="concat($s, $s)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$s"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template match="/">
    <out a="{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}{$s}"/>
  </xsl:template>
</xsl:stylesheet>
