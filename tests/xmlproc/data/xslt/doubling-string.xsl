<?xml version="1.0"?>
<!-- A string parameter handed on as itself twice: 200 levels of linear
     recursion, a string of 2^201 characters. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:call-template name="grow">
        <xsl:with-param name="n" select="401"/>
        <xsl:with-param name="text" select="'xy'"/>
      </xsl:call-template>
    </out>
  </xsl:template>
  <xsl:template name="grow">
    <xsl:param name="n"/>
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="$n &gt; 0">
        <xsl:call-template name="grow">
          <xsl:with-param name="n" select="$n - 2"/>
          <xsl:with-param name="text" select="concat($text, $text)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="string-length($text)"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
