<?xml version="1.0"?>
<!-- An attribute value template on a literal result element: 2^15 values of 256 KiB, 8 GiB. -->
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
    <out>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="14"/>
      </xsl:apply-templates>
    </out>
  </xsl:template>
  <!-- 2^15 - 1 runs, each making what the body makes. -->
  <xsl:template match="/" mode="twice">
    <xsl:param name="n"/>
    <e a="{$s}"/>
    <xsl:if test="$n &gt; 0">
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="$n - 1"/>
      </xsl:apply-templates>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="$n - 1"/>
      </xsl:apply-templates>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
